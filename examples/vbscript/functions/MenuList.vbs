' Params:
s = ""
For i = 0 To Documents.Count - 1
  s = s & Documents.Item(i).Name & "; "
Next
window.alert "Схемы: " & s
