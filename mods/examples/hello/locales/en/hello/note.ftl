# The texts of the window hello:note.
note-title = Hello
note-body = The wanderer walks in the row of characters.
note-wave = Wave
