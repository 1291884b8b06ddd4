// Params: Doc, PageName, ViewIdent, Rec
window.alert("OnDocNavigate: " + Rec.FileName + "#" + PageName);
