let p = #{ x: 0, `two words`: 2, print: 3, vx: 3 };
for i in 0..50 { p.x += p.vx; p.y = p.x * 2; if p.x > 40 { p.x -= 40; } }
[p.x, p.y, p["two words"], p.print, p.keys()]
