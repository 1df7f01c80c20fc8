# The demo's UI pages: the top bar, the statistics window, the widget gallery, the audio,
# saves and 3D pages, the popup and the date picker's names.

## Top bar and scenes
# The title names the scene through its label (the scene's name; "3D", the same in every
# language, for mesh3d).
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
ui-scene-collision = Collision
ui-scene-physics = Physics
ui-scene-tiles = Tiles
ui-scene-pathfind = Pathfind
ui-scene-particles = Particles
ui-scene-camera = Camera
ui-scene-tweens = Tweens
ui-scene-city = City
ui-scene-ui = Gallery
ui-scene-audio = Audio
ui-scene-saves = Saves
ui-scene-mesh3d = 3D
ui-hint-sprites = Sprites from definitions with animation and a rover hierarchy. H hides the rover, WASD moves, drag with the left button to select.
ui-hint-collision = Collider outlines, movers sliding along walls and a sensor that reports what enters it.
ui-hint-physics = Rigid bodies: a box stack, a pendulum and a spring pair.
ui-hint-tiles = Chunked tile maps with autotiled walls and tile colliders, outlined; the right map is read from a Tiled file.
ui-hint-pathfind = A navigation grid with walkers following their A* routes.
ui-hint-particles = Particle effects: a fountain, sparks and bursts.
ui-hint-camera = A follow camera with bounds. K shakes it, P switches the pixel view.
ui-hint-tweens = Click a coin for a bounce and fade; every easing loops on the panel. M reduces motion.
ui-hint-city = A synthetic city on the vector map. Zoom with the wheel down to street level.
ui-hint-ui = Every widget of the UI, bound to the model. F1 or Tab moves to the next scene.
ui-hint-audio = UI sounds, music on its own bus, positional sounds and the master volume.
ui-hint-saves = Quick save with F5, load with F9, rotating autosaves and the slot list.
ui-hint-mesh3d = A 3D body on an orbit camera: drag to orbit, wheel to zoom, click to pick.
ui-lang-tip = Language (G switches)
ui-scale-tip = UI scale
ui-stats-button = Stats
ui-stats-tip = Show or hide the statistics (F2)
ui-close = Close
ui-camera-in = Zoom in
ui-camera-out = Zoom out
ui-camera-reset = Reset
ui-camera-reset-tip = Centre the view and reset the zoom

## Menu
ui-menu-title = Menu
ui-menu-resume = Resume
ui-menu-scenes = Scenes
ui-menu-quit = Quit

## Statistics
ui-stats-title = Statistics
ui-stats-tab-world = World
ui-stats-tab-scene = Scene
ui-stats-entities = Entities
ui-stats-tick = Tick
ui-stats-cycle = Cycle of 250 ticks
ui-stats-names = Types and names

## Widget gallery
ui-gallery-noop = Click me
ui-gallery-toast = Toast
ui-gallery-popup = Popup…
ui-gallery-theme-name = Theme: { $name ->
    [Light] { ui-gallery-theme-light }
   *[other] { ui-gallery-theme-dark }
}
ui-gallery-tab-controls = Controls
ui-gallery-tab-choosers = Choosers
ui-gallery-tab-data = Data
ui-gallery-tab-layout = Layout
ui-gallery-tab-media = Media
ui-gallery-controls-enabled = Controls enabled
ui-gallery-check = Check box
ui-gallery-check-text = Remember me
ui-gallery-switch = Switch
ui-gallery-switch-text = Night mode
ui-gallery-slider = Slider
ui-gallery-slider-tip = Drag, or use the arrow keys
ui-gallery-input = Text input
ui-gallery-input-placeholder = Type something
ui-gallery-count = Number
ui-gallery-count-suffix = { " " }items
ui-gallery-radio = Radio group
ui-gallery-radio-low = Low
ui-gallery-radio-med = Medium
ui-gallery-radio-high = High
ui-gallery-commands = Commands
# A command button: the command's name (Explore, Build, Research, Defend or Retreat).
ui-gallery-command = { $name }
ui-gallery-select = Select
ui-gallery-select-alpha = Alpha
ui-gallery-select-beta = Beta
ui-gallery-select-gamma = Gamma
ui-gallery-select-items = Select from a list
ui-gallery-select-placeholder = Pick an item
ui-gallery-date = Date
ui-gallery-date-placeholder = Pick a date
ui-gallery-moment = Date and time
ui-gallery-moment-placeholder = Pick a moment
ui-gallery-color = Colour
ui-gallery-theme = Theme
ui-gallery-theme-default = Window themes
ui-gallery-theme-dark = Dark
ui-gallery-theme-light = Light
ui-gallery-scale = UI scale
ui-gallery-lang = Language
ui-gallery-people = People
ui-gallery-people-name = Name
ui-gallery-people-score = Score
ui-gallery-people-empty = Nobody here
ui-gallery-tree = Tree
# A row of the gallery's tree, by the number of its node.
ui-gallery-tree-node = { $node ->
    [0] quillon
    [1] render
    [2] sprites & atlas
    [3] vector map
    [4] ui
    [5] defs windows
    [6] ecs & simulation
    [7] deterministic rng
    [8] platform
    [9] vfs / storage
    [10] tasks / net
   *[other] { $node }
}
ui-gallery-items = List
ui-gallery-expander = More about the gallery
ui-gallery-expander-body = Every widget here reads its value from the UI model and reports changes as events; the game writes them back. Drag the splitter to give this side more room.
ui-gallery-narrow = A narrow window shows this line.
ui-gallery-wide = A wide window shows this line; narrow it to see the other.
ui-gallery-accordion-engine = The engine
ui-gallery-accordion-engine-body = An entity-component-system world with fixed steps and bit-exact replays.
ui-gallery-accordion-mods = Mods
ui-gallery-accordion-mods-body = Definitions, translations, scripts and assets, reloaded while the game runs.
ui-gallery-accordion-scripts = Scripts
ui-gallery-accordion-scripts-body = Scripts react to hooks and UI events and can open windows.
ui-gallery-image = Image
ui-gallery-progress = Progress
ui-gallery-busy = Busy
ui-gallery-stick = Virtual stick

## Popup
ui-popup-title = Actions
ui-popup-copy = Copy
ui-popup-paste = Paste
ui-popup-rename = Rename

## Audio
ui-audio-title = Audio
ui-audio-ready = Ready: pick a sound.
ui-audio-click = Click
ui-audio-click-tip = Play the UI click
ui-audio-music = Music
ui-audio-music-tip = Start or stop the music
ui-audio-volume = Music volume
ui-audio-volume-tip = Step the music volume: 100%, 50%, 0%
ui-audio-ping = Ping
ui-audio-ping-tip = A click 300 units right of the view centre
ui-audio-stop = Stop all
ui-audio-master = Master volume
ui-audio-master-tip = The volume of every sound
ui-audio-keys = The click, the music and its volume also have keys of their own, in every scene.

## Saves
ui-saves-title = Save and load
ui-saves-ready = Ready: save or pick a slot.
ui-saves-manual = No quick save yet: press F5 or Quick save.
ui-saves-quick = Quick save
ui-saves-quick-tip = Save into the slot "quick" (F5)
ui-saves-auto = Autosave now
ui-saves-load = Quick load
ui-saves-load-tip = Load the slot "quick" (F9)
ui-saves-load-selected = Load picked slot
ui-saves-quick-slot = Quick slot
ui-saves-settings = Autosave
ui-saves-autosave = Autosave every 10 seconds
ui-saves-keep = Autosaves kept
ui-saves-slots = Slots
ui-saves-pick = Pick a slot to load

## 3D view
ui-vp3d-wireframe = Wireframe
ui-vp3d-reset = Reset view
ui-vp3d-reset-tip = Put the orbit camera back and clear the pick

## Date picker
ui-date-month-1 = January
ui-date-month-2 = February
ui-date-month-3 = March
ui-date-month-4 = April
ui-date-month-5 = May
ui-date-month-6 = June
ui-date-month-7 = July
ui-date-month-8 = August
ui-date-month-9 = September
ui-date-month-10 = October
ui-date-month-11 = November
ui-date-month-12 = December
ui-date-weekday-1-short = Mo
ui-date-weekday-2-short = Tu
ui-date-weekday-3-short = We
ui-date-weekday-4-short = Th
ui-date-weekday-5-short = Fr
ui-date-weekday-6-short = Sa
ui-date-weekday-7-short = Su
