fn f(v) { if v < 3 { v } }
let total = 0;
for v in [1, 2, 5, 1] { total += f(v) ?? break; }
let n = loop { switch total { 3 => break total * 10, _ => total += 1 } };
[total, n]
