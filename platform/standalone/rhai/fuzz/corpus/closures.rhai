let x = 1;
let f = |y| x + y;
x = 40;
let fs = [];
for i in 0..3 { fs.push(|| i * 10); }
[x.is_shared(), f.call(2), fs.map(|g| g.call())]
