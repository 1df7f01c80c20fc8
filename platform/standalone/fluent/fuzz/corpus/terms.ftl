-brand = { $case ->
   *[nom] Quillon
    [gen] Quillons
}
    .gender = neuter
about = About { -brand(case: "gen") } and { -brand.gender ->
    [neuter] it
   *[other] they
}
