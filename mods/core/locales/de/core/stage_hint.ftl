# Das Hinweisfenster des Skripts "core:stage_hint".
ui-stage-hint = WASD oder die Pfeiltasten bewegen die drei benannten Figuren.
