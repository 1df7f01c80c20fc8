# Die Texte des Fensters hello:note.
note-title = Hallo
note-body = Die Wanderin geht in der Reihe der Figuren.
note-wave = Winken
