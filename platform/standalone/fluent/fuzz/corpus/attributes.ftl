msg = Value
    .good = Attribute { $x }
    .broken
    .after = kept as junk
-term = Term
    .a = A
    .b = { unclosed
next = { NUMBER($n, style: "currency", currency: "EUR", minimumFractionDigits: 2) }
last = lone