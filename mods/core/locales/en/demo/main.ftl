title = quillon demo
menu-open = Menu
menu-confirm = Confirm
paused = Paused
language-name = English
# The window title's clock line: "quillon demo | day 1 02:03:04 | Strategic x1 PAUSED | keys".
hud-day = day { $day }
hud-strategic = Strategic
hud-tactical = Tactical
hud-paused = PAUSED
hud-lag = LAG
hud-menu = MENU
hud-keys = Space: pause, 1-5: speed, T: tactical | WASD: move, Esc: menu, Q: quit
