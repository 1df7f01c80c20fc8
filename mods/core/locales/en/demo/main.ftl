title = quillon demo
menu-open = Menu
menu-confirm = Confirm
paused = Paused
language-name = English
