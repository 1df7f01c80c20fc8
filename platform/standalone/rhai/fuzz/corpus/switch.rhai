let f = |x| switch x { 5 => "five", 1 | 2 => "small", 1..10 => "low", 10..=20 if x % 2 == 0 => "even", _ => throw "none" };
try { [f.call(5), f.call(1), f.call(7), f.call(12), f.call(99)] } catch (e) { e }
