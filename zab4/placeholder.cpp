// Program-wide pieces of ZAB4.
