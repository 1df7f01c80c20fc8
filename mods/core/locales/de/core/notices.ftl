# Hinweise des Spiels selbst: was ein Schnellladen hinterlässt.
load-done = „{ $slot }“ geladen
load-paused = Das Spiel ist angehalten: Leertaste setzt fort.
