int y_link;
