# Die erzeugten Namen der Stadt, jeder mit seiner Nummer.
city-street = Straße { $number }
city-avenue = Allee { $number }
city-lake = See { $number }
city-park = Park { $number }
