fn add(x) { this += x; }
let x = 41;
x.call(add, 1);
let obj = #{ data: 40, action: |n| this.data += n };
obj.call(obj.action, 2);
const C = 43;
fn double() { this *= 2; this }
[x, obj.data, C.double(), C]
