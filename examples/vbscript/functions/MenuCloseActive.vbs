' Params:
Set d = window.ActiveDocument
If d Is Nothing Then
  window.alert "Нет открытой схемы"
Else
  Documents.Close d
End If
