let s = 0;
for (x, i) in [3, 4, 5] { s += x * i; }
let i = 0;
do { i += 1; s -= 1; } until i >= 3;
while i < 10 { i += 2; if i == 6 { continue; } s += i; }
s
