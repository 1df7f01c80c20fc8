# Notices of the game itself: what a quick load leaves behind and what a quick save says.
load-done = Loaded "{ $slot }"
load-paused = The game is paused: Space resumes.
save-done = Saved "{ $slot }"
save-reload = F9 loads it again.
save-failed = Could not save "{ $slot }"
