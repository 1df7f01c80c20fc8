# Anzeigenamen der steuerbaren Figuren der Demo (ihre DisplayName-Schlüssel).
builder = Baumeister
scout = Späher
trader = Händlerin
