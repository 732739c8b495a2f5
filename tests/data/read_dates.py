#!/usr/bin/env python3
# read_dates.py CSV: reads a CSV file as an analyst's script would, with nothing but Python's
# csv and datetime modules and no format string, and prints for each row the date and time
# columns as parsed back ("-" for an empty cell) and the comment column, one row a line.
# A file that is not UTF-8, or a date or time that does not parse, ends it with status 1.
import csv
import datetime
import sys

with open(sys.argv[1], newline="", encoding="utf-8") as f:
    for row in csv.DictReader(f):
        date, time = row["date"], row["time"]
        if date and time:
            when = datetime.datetime.fromisoformat(date + "T" + time)
            assert when.date() == datetime.date.fromisoformat(date)
            print(when.isoformat(), row.get("comment", ""), sep="|")
        else:
            print("-", row.get("comment", ""), sep="|")
