' Params:
Documents.Add "@FOLDER@second.vek", 0
