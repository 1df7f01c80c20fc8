// Counts the scenes entered (in the script's saved state) and says where the wanderer stands.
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
}
