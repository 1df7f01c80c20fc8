# Hinweise des Spiels selbst: was ein Schnellladen hinterlässt und was ein Schnellspeichern meldet.
load-done = „{ $slot }“ geladen
load-paused = Das Spiel ist angehalten: Leertaste setzt fort.
save-done = „{ $slot }“ gespeichert
save-reload = F9 lädt den Stand wieder.
save-failed = „{ $slot }“ konnte nicht gespeichert werden
