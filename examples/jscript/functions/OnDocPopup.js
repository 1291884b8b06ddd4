// Params: Doc, Rec
window.alert("OnDocPopup: меню схемы не показано");
return false;
