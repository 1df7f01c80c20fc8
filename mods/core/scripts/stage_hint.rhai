// The stage hint. While the named sprites (the scout, the builder and the trader, whose
// DisplayName and Transform2d the game lets scripts read) stand on the stage, a small
// window tells how to move them. It opens when they appear and closes once they have been
// moved away from where the hint found them, or after a while; it shows again the next
// time they appear. Runs every other game tick.

fn run(args) {
    let window = "core:ui_stage_hint";
    let shown_ticks = 30;     // game ticks the hint stays at most
    let moved_units = 20.0;   // how far the sprites must go to count as moved

    let rows = world::query(["DisplayName", "Transform2d"]);
    let hint = state::get();
    if rows.len() == 0 {
        // Off the stage: close the hint if it is open, and show it on the next visit.
        if type_of(hint) == "map" {
            if hint.open { ui::close(window); }
            state::set(());
        }
        return;
    }
    let x = rows.column("Transform2d", "x").mean();
    let y = rows.column("Transform2d", "y").mean();
    let tick = time::tick();
    if type_of(hint) != "map" {
        ui::open(window);
        log::info(`stage hint shown for ${rows.len()} named sprites`);
        state::set(#{ open: true, since: tick, x: x, y: y });
        return;
    }
    if !hint.open { return; }
    let moved = math::abs(x - hint.x) + math::abs(y - hint.y) > moved_units;
    if moved || tick - hint.since >= shown_ticks {
        ui::close(window);
        log::info(if moved { "stage hint closed: the sprites moved" } else { "stage hint closed" });
        hint.open = false;
        state::set(hint);
    }
}
