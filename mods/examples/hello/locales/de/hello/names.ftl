# Der Name der Wanderin (ihr DisplayName-Schlüssel hello:wanderer).
wanderer = Wanderin
