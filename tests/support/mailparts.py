#!/usr/bin/python3
"""Takes a saved message apart for a test, as a mail program reads it.

usage: mailparts.py MESSAGE.eml OUTDIR
  OUTDIR/headers.json  {"from", "to", "subject" (decoded), "body" (decoded text)}
  OUTDIR/NAME          each attachment, decoded, under its file name
  OUTDIR/NAME.tsv      for a workbook, its first sheet's cells, a row a line
"""

import email
import email.policy
import json
import os
import sys

import openpyxl

message = email.message_from_bytes(open(sys.argv[1], "rb").read(), policy=email.policy.default)
out = sys.argv[2]
os.makedirs(out, exist_ok=True)
body = ""
names = []
for part in message.walk():
    if part.is_multipart():
        continue
    name = part.get_filename()
    if name is None:
        body += part.get_content()
        continue
    names.append(name)
    path = os.path.join(out, os.path.basename(name))
    with open(path, "wb") as f:
        f.write(part.get_payload(decode=True))
    if name.endswith(".xlsx"):
        sheet = openpyxl.load_workbook(path).worksheets[0]
        with open(path + ".tsv", "w", encoding="utf-8") as f:
            for row in sheet.iter_rows(values_only=True):
                f.write("\t".join("" if v is None else str(v) for v in row) + "\n")
with open(os.path.join(out, "headers.json"), "w", encoding="utf-8") as f:
    json.dump({"from": str(message["From"]), "to": str(message["To"]), "subject": str(message["Subject"]),
               "body": body, "attachments": names}, f, ensure_ascii=False)
