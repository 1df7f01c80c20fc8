let s = "say ""hi"", wörld!";
s[0..3] = "SAY";
let t = `a``b ${let m = 2; m * 3}`;
[s, s[-6..-1], t, s.chars(1, 3), s.len, 42.is_odd]
