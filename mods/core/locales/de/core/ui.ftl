# Die Seiten der Demo-Oberfläche: die obere Leiste, das Statistikfenster, die
# Widget-Galerie, die Audio-, Speicher- und 3D-Seiten, das Popup und die Namen der
# Datumsauswahl.

## Obere Leiste und Szenen
# Der Titel nennt die Szene über ihre Bezeichnung (den Namen der Szene; „3D“, in jeder
# Sprache gleich, für mesh3d).
ui-scene-title = { $index } · { $label ->
    [Sprites] { ui-scene-sprites }
    [Collision] { ui-scene-collision }
    [Physics] { ui-scene-physics }
    [Tiles] { ui-scene-tiles }
    [Pathfind] { ui-scene-pathfind }
    [Particles] { ui-scene-particles }
    [Camera] { ui-scene-camera }
    [Tweens] { ui-scene-tweens }
    [City] { ui-scene-city }
    [Ui] { ui-scene-ui }
    [Audio] { ui-scene-audio }
    [Saves] { ui-scene-saves }
   *[other] { $label }
}
ui-scene-sprites = Sprites
ui-scene-collision = Kollision
ui-scene-physics = Physik
ui-scene-tiles = Kacheln
ui-scene-pathfind = Wegfindung
ui-scene-particles = Partikel
ui-scene-camera = Kamera
ui-scene-tweens = Tweens
ui-scene-city = Stadt
ui-scene-ui = Galerie
ui-scene-audio = Audio
ui-scene-saves = Spielstände
ui-scene-mesh3d = 3D
ui-hint-sprites = Sprites aus Definitionen mit Animation und einer Rover-Hierarchie. H blendet den Rover aus, WASD bewegt, Ziehen mit der linken Taste wählt aus.
ui-hint-collision = Kollisionsumrisse, an Wänden gleitende Körper und ein Sensor, der meldet, was ihn betritt.
ui-hint-physics = Starre Körper: ein Kistenstapel, ein Pendel und ein Federpaar.
ui-hint-tiles = Kachelkarten in Blöcken mit automatisch gesetzten Wänden und umrandeter Kachelkollision; die rechte Karte stammt aus einer Tiled-Datei.
ui-hint-pathfind = Ein Navigationsraster mit Läufern auf ihren A*-Routen.
ui-hint-particles = Partikeleffekte: ein Brunnen, Funken und Explosionen.
ui-hint-camera = Eine folgende Kamera mit Grenzen. K lässt sie wackeln, P schaltet die Pixelansicht.
ui-hint-tweens = Eine Münze anklicken: sie springt und verblasst; jede Kurve läuft im Panel. M verringert Bewegung.
ui-hint-city = Eine künstliche Stadt auf der Vektorkarte. Mit dem Mausrad bis auf Straßenhöhe zoomen.
ui-hint-ui = Jedes Widget der Oberfläche, an das Modell gebunden. F1 oder Tab wechselt zur nächsten Szene.
ui-hint-audio = Oberflächenklänge, Musik auf eigenem Bus, Klänge im Raum und die Gesamtlautstärke.
ui-hint-saves = Schnellspeichern mit F5, Laden mit F9, rotierende automatische Spielstände und die Liste der Plätze.
ui-hint-mesh3d = Ein 3D-Körper vor einer Orbitkamera: ziehen zum Drehen, Mausrad zum Zoomen, Klick zum Auswählen.
ui-lang-tip = Sprache (G wechselt)
ui-scale-tip = Skalierung der Oberfläche
ui-stats-button = Statistik
ui-stats-tip = Statistik zeigen oder verbergen (F2)
ui-close = Schließen
ui-camera-in = Hineinzoomen
ui-camera-out = Herauszoomen
ui-camera-reset = Zurücksetzen
ui-camera-reset-tip = Ansicht zentrieren und Zoom zurücksetzen

## Menu
ui-menu-title = Menü
ui-menu-resume = Weiterspielen
ui-menu-scenes = Szenen
ui-menu-quit = Beenden

## Statistik
ui-stats-title = Statistik
ui-stats-tab-world = Welt
ui-stats-tab-scene = Szene
ui-stats-entities = Entitäten
ui-stats-tick = Takt
ui-stats-cycle = Zyklus von 250 Takten
ui-stats-names = Typen und Namen

## Widget-Galerie
ui-gallery-noop = Klick mich
ui-gallery-toast = Meldung
ui-gallery-popup = Popup…
ui-gallery-theme-name = Thema: { $name ->
    [Light] { ui-gallery-theme-light }
   *[other] { ui-gallery-theme-dark }
}
ui-gallery-tab-controls = Bedienelemente
ui-gallery-tab-choosers = Auswahl
ui-gallery-tab-data = Daten
ui-gallery-tab-layout = Anordnung
ui-gallery-tab-media = Medien
ui-gallery-controls-enabled = Bedienelemente aktiv
ui-gallery-check = Kontrollkästchen
ui-gallery-check-text = Angemeldet bleiben
ui-gallery-switch = Schalter
ui-gallery-switch-text = Nachtmodus
ui-gallery-slider = Schieberegler
ui-gallery-slider-tip = Ziehen oder die Pfeiltasten benutzen
ui-gallery-input = Texteingabe
ui-gallery-input-placeholder = Etwas eintippen
ui-gallery-count = Zahl
ui-gallery-count-suffix = { " " }Stück
ui-gallery-radio = Optionsgruppe
ui-gallery-radio-low = Niedrig
ui-gallery-radio-med = Mittel
ui-gallery-radio-high = Hoch
ui-gallery-commands = Befehle
# Eine Befehlstaste: der Name des Befehls (Explore, Build, Research, Defend oder Retreat).
ui-gallery-command = { $name ->
    [Explore] Erkunden
    [Build] Bauen
    [Research] Forschen
    [Defend] Verteidigen
    [Retreat] Rückzug
   *[other] { $name }
}
ui-gallery-select = Auswahlliste
ui-gallery-select-alpha = Alpha
ui-gallery-select-beta = Beta
ui-gallery-select-gamma = Gamma
ui-gallery-select-items = Auswahl aus einer Liste
ui-gallery-select-placeholder = Einen Eintrag wählen
ui-gallery-date = Datum
ui-gallery-date-placeholder = Ein Datum wählen
ui-gallery-moment = Datum und Uhrzeit
ui-gallery-moment-placeholder = Einen Zeitpunkt wählen
ui-gallery-color = Farbe
ui-gallery-theme = Thema
ui-gallery-theme-default = Themen der Fenster
ui-gallery-theme-dark = Dunkel
ui-gallery-theme-light = Hell
ui-gallery-scale = Skalierung
ui-gallery-lang = Sprache
ui-gallery-people = Personen
ui-gallery-people-name = Name
ui-gallery-people-score = Punkte
ui-gallery-people-empty = Niemand da
ui-gallery-tree = Baum
# Eine Zeile des Baums der Galerie, nach der Nummer ihres Knotens.
ui-gallery-tree-node = { $node ->
    [0] quillon
    [1] Darstellung
    [2] Sprites & Atlas
    [3] Vektorkarte
    [4] Oberfläche
    [5] Fenster aus Definitionen
    [6] ECS & Simulation
    [7] deterministischer Zufall
    [8] Plattform
    [9] VFS / Speicher
    [10] Aufgaben / Netz
   *[other] { $node }
}
ui-gallery-items = Liste
ui-gallery-expander = Mehr über die Galerie
ui-gallery-expander-body = Jedes Widget hier liest seinen Wert aus dem Modell der Oberfläche und meldet Änderungen als Ereignisse; das Spiel schreibt sie zurück. Den Trenner ziehen, um dieser Seite mehr Platz zu geben.
ui-gallery-narrow = Ein schmales Fenster zeigt diese Zeile.
ui-gallery-wide = Ein breites Fenster zeigt diese Zeile; schmaler zeigt es die andere.
ui-gallery-accordion-engine = Die Engine
ui-gallery-accordion-engine-body = Eine Entity-Component-System-Welt mit festen Schritten und bitgenauen Wiederholungen.
ui-gallery-accordion-mods = Mods
ui-gallery-accordion-mods-body = Definitionen, Übersetzungen, Skripte und Dateien, neu geladen, während das Spiel läuft.
ui-gallery-accordion-scripts = Skripte
ui-gallery-accordion-scripts-body = Skripte reagieren auf Hooks und Ereignisse der Oberfläche und können Fenster öffnen.
ui-gallery-image = Bild
ui-gallery-progress = Fortschritt
ui-gallery-busy = Beschäftigt
ui-gallery-stick = Virtueller Stick

## Popup
ui-popup-title = Aktionen
ui-popup-copy = Kopieren
ui-popup-paste = Einfügen
ui-popup-rename = Umbenennen

## Audio
ui-audio-title = Audio
ui-audio-ready = Bereit: einen Klang wählen.
ui-audio-click = Klick
ui-audio-click-tip = Den Klick der Oberfläche spielen
ui-audio-music = Musik
ui-audio-music-tip = Musik starten oder anhalten
ui-audio-volume = Musiklautstärke
ui-audio-volume-tip = Die Musiklautstärke weiterschalten: 100 %, 50 %, 0 %
ui-audio-ping = Ping
ui-audio-ping-tip = Ein Klick 300 Einheiten rechts der Bildmitte
ui-audio-stop = Alles anhalten
ui-audio-master = Gesamtlautstärke
ui-audio-master-tip = Die Lautstärke aller Klänge
ui-audio-keys = Klick, Musik und Musiklautstärke haben auch eigene Tasten, in jeder Szene.

## Spielstände
ui-saves-title = Speichern und Laden
ui-saves-ready = Bereit: speichern oder einen Platz wählen.
ui-saves-manual = Noch kein Schnellspeicherstand: F5 oder Schnellspeichern drücken.
ui-saves-quick = Schnellspeichern
ui-saves-quick-tip = In den Platz „quick“ speichern (F5)
ui-saves-auto = Jetzt automatisch speichern
ui-saves-load = Schnellladen
ui-saves-load-tip = Den Platz „quick“ laden (F9)
ui-saves-load-selected = Gewählten Platz laden
ui-saves-quick-slot = Schnellspeicherplatz
ui-saves-settings = Automatisch speichern
ui-saves-autosave = Alle 10 Sekunden speichern
ui-saves-keep = Behaltene Stände
ui-saves-slots = Plätze
ui-saves-pick = Einen Platz zum Laden wählen

## 3D-Ansicht
ui-vp3d-wireframe = Drahtgitter
ui-vp3d-reset = Ansicht zurücksetzen
ui-vp3d-reset-tip = Die Orbitkamera zurücksetzen und die Auswahl aufheben

## Datumsauswahl
ui-date-month-1 = Januar
ui-date-month-2 = Februar
ui-date-month-3 = März
ui-date-month-4 = April
ui-date-month-5 = Mai
ui-date-month-6 = Juni
ui-date-month-7 = Juli
ui-date-month-8 = August
ui-date-month-9 = September
ui-date-month-10 = Oktober
ui-date-month-11 = November
ui-date-month-12 = Dezember
ui-date-weekday-1-short = Mo
ui-date-weekday-2-short = Di
ui-date-weekday-3-short = Mi
ui-date-weekday-4-short = Do
ui-date-weekday-5-short = Fr
ui-date-weekday-6-short = Sa
ui-date-weekday-7-short = So
