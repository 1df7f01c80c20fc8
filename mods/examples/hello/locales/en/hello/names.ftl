# The wanderer's name (its DisplayName key hello:wanderer: namespace hello, message wanderer).
wanderer = Wanderer
