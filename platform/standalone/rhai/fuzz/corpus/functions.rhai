fn fib(n) { if n < 2 { n } else { fib(n - 1) + fib(n - 2) } }
fn fib(n) { if n < 2 { 1 } else { fib(n - 1) + fib(n - 2) } }
let r = [];
for x in range(0.0, 1.0, 0.25) { r.push(x); }
[fib(10), r, is_def_fn("fib", 1)]
