# Notices of the game itself: what a quick load leaves behind.
load-done = Loaded "{ $slot }"
load-paused = The game is paused: Space resumes.
