// Says which window reported the action, then closes it.
fn run(args) {
    log::info(`${args.window} reported ${args.action}`);
    ui::close(args.window);
}
