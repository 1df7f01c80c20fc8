int y_hub;
