let a = [1, 2, 3];
[a.map(|| this * 10), a.filter(|| this > 1), a.reduce(|s| s + this, 0), a.some(|| this == 2)]
