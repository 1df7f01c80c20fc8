multi =
    first
      second { "str\u0041\\" }

    third
## group
### resource
bad = { FN(a: 1, 2) }
ref = { multi } { $x }
