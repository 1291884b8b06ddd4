// Params: Doc, Info
var o = Info.Object;
window.alert("OnDocClick: " + Doc.Name + (o != null ? " / " + o.Name : " / пусто"));
