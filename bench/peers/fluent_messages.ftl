# The messages that bench_fluent's same_messages benchmarks and fluent_bundle.mjs both
# format: plain messages and attributes, a text of several lines, a term reference,
# placeables with a string and a number, and a plural selection.

-brand = Quillon

## Screen 0
menu-0 = Main menu
    .tooltip = Opens the main menu of the game
help-0 =
    A longer description that spans
    several lines of text, as help pages do.
title-0 = Welcome to { -brand }
greeting-0 = Welcome back, { $name }! You have played { $hours } hours.
items-0 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 1
menu-1 = Main menu
    .tooltip = Opens the main menu of the game
help-1 =
    A longer description that spans
    several lines of text, as help pages do.
title-1 = Welcome to { -brand }
greeting-1 = Welcome back, { $name }! You have played { $hours } hours.
items-1 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 2
menu-2 = Main menu
    .tooltip = Opens the main menu of the game
help-2 =
    A longer description that spans
    several lines of text, as help pages do.
title-2 = Welcome to { -brand }
greeting-2 = Welcome back, { $name }! You have played { $hours } hours.
items-2 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 3
menu-3 = Main menu
    .tooltip = Opens the main menu of the game
help-3 =
    A longer description that spans
    several lines of text, as help pages do.
title-3 = Welcome to { -brand }
greeting-3 = Welcome back, { $name }! You have played { $hours } hours.
items-3 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 4
menu-4 = Main menu
    .tooltip = Opens the main menu of the game
help-4 =
    A longer description that spans
    several lines of text, as help pages do.
title-4 = Welcome to { -brand }
greeting-4 = Welcome back, { $name }! You have played { $hours } hours.
items-4 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 5
menu-5 = Main menu
    .tooltip = Opens the main menu of the game
help-5 =
    A longer description that spans
    several lines of text, as help pages do.
title-5 = Welcome to { -brand }
greeting-5 = Welcome back, { $name }! You have played { $hours } hours.
items-5 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 6
menu-6 = Main menu
    .tooltip = Opens the main menu of the game
help-6 =
    A longer description that spans
    several lines of text, as help pages do.
title-6 = Welcome to { -brand }
greeting-6 = Welcome back, { $name }! You have played { $hours } hours.
items-6 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 7
menu-7 = Main menu
    .tooltip = Opens the main menu of the game
help-7 =
    A longer description that spans
    several lines of text, as help pages do.
title-7 = Welcome to { -brand }
greeting-7 = Welcome back, { $name }! You have played { $hours } hours.
items-7 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 8
menu-8 = Main menu
    .tooltip = Opens the main menu of the game
help-8 =
    A longer description that spans
    several lines of text, as help pages do.
title-8 = Welcome to { -brand }
greeting-8 = Welcome back, { $name }! You have played { $hours } hours.
items-8 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 9
menu-9 = Main menu
    .tooltip = Opens the main menu of the game
help-9 =
    A longer description that spans
    several lines of text, as help pages do.
title-9 = Welcome to { -brand }
greeting-9 = Welcome back, { $name }! You have played { $hours } hours.
items-9 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 10
menu-10 = Main menu
    .tooltip = Opens the main menu of the game
help-10 =
    A longer description that spans
    several lines of text, as help pages do.
title-10 = Welcome to { -brand }
greeting-10 = Welcome back, { $name }! You have played { $hours } hours.
items-10 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 11
menu-11 = Main menu
    .tooltip = Opens the main menu of the game
help-11 =
    A longer description that spans
    several lines of text, as help pages do.
title-11 = Welcome to { -brand }
greeting-11 = Welcome back, { $name }! You have played { $hours } hours.
items-11 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 12
menu-12 = Main menu
    .tooltip = Opens the main menu of the game
help-12 =
    A longer description that spans
    several lines of text, as help pages do.
title-12 = Welcome to { -brand }
greeting-12 = Welcome back, { $name }! You have played { $hours } hours.
items-12 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 13
menu-13 = Main menu
    .tooltip = Opens the main menu of the game
help-13 =
    A longer description that spans
    several lines of text, as help pages do.
title-13 = Welcome to { -brand }
greeting-13 = Welcome back, { $name }! You have played { $hours } hours.
items-13 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 14
menu-14 = Main menu
    .tooltip = Opens the main menu of the game
help-14 =
    A longer description that spans
    several lines of text, as help pages do.
title-14 = Welcome to { -brand }
greeting-14 = Welcome back, { $name }! You have played { $hours } hours.
items-14 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}

## Screen 15
menu-15 = Main menu
    .tooltip = Opens the main menu of the game
help-15 =
    A longer description that spans
    several lines of text, as help pages do.
title-15 = Welcome to { -brand }
greeting-15 = Welcome back, { $name }! You have played { $hours } hours.
items-15 = { $count ->
    [0] No items
    [one] One item
   *[other] { $count } items
}
