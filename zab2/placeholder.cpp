// Program-wide pieces of ZAB2.
