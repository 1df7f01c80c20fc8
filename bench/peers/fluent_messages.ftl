# The messages that bench_fluent's same_messages benchmarks and fluent_bundle.mjs both
# format: plain messages and attributes, a text of several lines, a term reference,
# placeables with a string and a number, a plural selection, and plain messages and
# attributes of 9, 23, 64 and 200 bytes.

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

# Plain messages and attributes of 9, 23, 64 and 200 bytes (the plain_*_<bytes> workloads).

## Plain texts of 9 bytes
text9-0 = Main menu
    .note = Open menu
text9-1 = Main menu
    .note = Open menu
text9-2 = Main menu
    .note = Open menu
text9-3 = Main menu
    .note = Open menu
text9-4 = Main menu
    .note = Open menu
text9-5 = Main menu
    .note = Open menu
text9-6 = Main menu
    .note = Open menu
text9-7 = Main menu
    .note = Open menu
text9-8 = Main menu
    .note = Open menu
text9-9 = Main menu
    .note = Open menu
text9-10 = Main menu
    .note = Open menu
text9-11 = Main menu
    .note = Open menu
text9-12 = Main menu
    .note = Open menu
text9-13 = Main menu
    .note = Open menu
text9-14 = Main menu
    .note = Open menu
text9-15 = Main menu
    .note = Open menu

## Plain texts of 23 bytes
text23-0 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-1 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-2 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-3 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-4 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-5 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-6 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-7 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-8 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-9 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-10 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-11 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-12 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-13 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-14 = Welcome to the harbour.
    .note = Opens the harbour view.
text23-15 = Welcome to the harbour.
    .note = Opens the harbour view.

## Plain texts of 64 bytes
text64-0 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-1 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-2 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-3 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-4 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-5 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-6 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-7 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-8 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-9 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-10 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-11 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-12 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-13 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-14 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.
text64-15 = Ships unload their cargo here before the tide turns at the pier.
    .note = Shows the ships in port, their cargo and each berth still empty.

## Plain texts of 200 bytes
text200-0 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-1 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-2 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-3 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-4 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-5 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-6 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-7 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-8 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-9 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-10 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-11 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-12 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-13 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-14 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
text200-15 = The harbour master keeps a ledger of every ship that docks, the goods it carries and the fees it owes; traders who come after dusk wait at the outer mooring until the lamps are lit and the gate opens.
    .note = Lists the ships that lie in the harbour with their cargo, their owners and the fees they still owe, sorted by the time of arrival, and marks the berths that stay free for the ships expected at sunset.
