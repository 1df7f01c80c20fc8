# Display names of the demo's controlled characters (their DisplayName keys).
builder = Builder
scout = Scout
trader = Trader
