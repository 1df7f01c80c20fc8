let e = try { let y = () ?? throw "none"; } catch (e) { e };
let m = try { 1 / 0 } catch (err) { err.message };
[e, m, try { [1][5] } catch { "oob" }]
