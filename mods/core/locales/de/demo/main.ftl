title = quillon-Demo
menu-open = Menü
menu-confirm = Bestätigen
paused = Pausiert
language-name = Deutsch
# Die Uhrzeile im Fenstertitel: „quillon-Demo | Tag 1 02:03:04 | Strategisch x1 PAUSE | Tasten“.
hud-day = Tag { $day }
hud-strategic = Strategisch
hud-tactical = Taktisch
hud-paused = PAUSE
hud-lag = VERZUG
hud-menu = MENÜ
hud-keys = Leertaste: Pause, 1-5: Tempo, T: taktisch | WASD: bewegen, Esc: Menü, Q: beenden
