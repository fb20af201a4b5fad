// The rules of the two views.
#include "render/ViewFlags.h"

void CViewFlags::SetShow3D(int v)
{
    if (v == m_nShow3D) return;
    // The other view goes off while this flag still has its old value, so the nested call does not
    // switch back here.
    if (!m_bAdvanced && m_nShow2D) SetShow2D(0);
    m_nShow3D = v;
    emit show3DChanged(v);
    if (m_bAdvanced && !m_nShow3D && !m_nShow2D) SetShow2D(1);
}

void CViewFlags::SetShow2D(int v)
{
    if (v == m_nShow2D) return;
    if (!m_bAdvanced && m_nShow3D) SetShow3D(0);
    m_nShow2D = v;
    emit show2DChanged(v);
    if (m_bAdvanced && !m_nShow3D && !m_nShow2D) SetShow3D(1);
}

void CViewFlags::SetAdvanced(bool advanced)
{
    m_bAdvanced = advanced;
    if (!advanced && m_nShow3D && m_nShow2D) {
        // Written directly: with both views on in the simple layout, SetShow2D(0) and SetShow3D(0)
        // would call each other without end.
        m_nShow2D = 0;
        emit show2DChanged(0);
    }
}

void CViewFlags::SetShowPickParam(int v)
{
    if (v == m_nShowPickParam) return;
    m_nShowPickParam = v;
    emit showPickParamChanged(v);
}
