# Items
items = { $n ->
    [0] none
    [one] one item
   *[other] { NUMBER($n, minimumFractionDigits: 1) } items
}
    .title = Items
