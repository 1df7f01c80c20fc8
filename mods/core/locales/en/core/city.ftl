# The synthetic city's generated names, each with its number.
city-street = Street { $number }
city-avenue = Avenue { $number }
city-lake = Lake { $number }
city-park = Park { $number }
