# The stage hint window of the script "core:stage_hint".
ui-stage-hint = WASD or the arrow keys move the three named sprites.
