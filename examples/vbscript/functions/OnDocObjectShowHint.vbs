' Params: Doc, Obj, Rec
Rec.HintStr = "Объект " & Obj.Name & ": " & Obj.Text
