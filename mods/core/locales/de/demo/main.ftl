title = quillon-Demo
menu-open = Menü
menu-confirm = Bestätigen
paused = Pausiert
language-name = Deutsch
