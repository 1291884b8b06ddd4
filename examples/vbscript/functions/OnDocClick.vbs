' Params: Doc, Info
name = "пусто"
If IsObject(Info.Object) Then
  Set o = Info.Object
  If Not o Is Nothing Then name = o.Name
End If
window.alert "OnDocClick: " & Doc.Name & " / " & name
