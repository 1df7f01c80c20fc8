// Counts the scenes entered (in its saved state), tells where the wanderer is, opens the note.
fn run(args) {
    let entered = state::get() ?? 0;
    entered += 1;
    state::set(entered);

    let rows = world::query(["DisplayName", "Transform2d"]);
    for id in rows.ids.to_array() {
        if world::get(id, "DisplayName").key == "hello:wanderer" {
            let at = world::get(id, "Transform2d");
            log::info(`scene ${entered} (${args.hook}): the wanderer stands at (${at.x}, ${at.y})`);
        }
    }
    ui::open("hello:note");
}
